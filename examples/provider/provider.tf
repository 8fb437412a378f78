terraform {
  required_providers {
    zarvo = {
      source = "zarvo/zarvo"
    }
  }
}

variable "zarvo_username" {
  type      = string
  sensitive = true
}

variable "zarvo_password" {
  type      = string
  sensitive = true
}

provider "zarvo" {
  # Leave api_url out for production; this is the test endpoint.
  api_url  = "https://api.test.zarvo.com/jsonrpc/"
  username = var.zarvo_username
  password = var.zarvo_password
}
